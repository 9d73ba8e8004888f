// Every guest function of the stand-in, by the name its code and both address tables use. The
// declarations, the mapping table and the table of functions are generated from this list; a
// name one build lacks (TW_ABSENT in its table) is left out of that build's.
#pragma once

// clang-format off
#define TW_GUEST_FUNCTIONS(F)                                                        \
  F(EntryPoint)            /* entry point */                                         \
  F(GameMain)              /* game main */                                           \
  F(GameStartup)           /* the game's start-up steps (data r3) */                 \
  F(GameUpdate)            /* the game's per-frame update (data r3) */               \
  F(TitleMode)             /* title-mode routine (object r3, kind r4, params r5) */  \
  F(EffectStep)            /* fixed-step effect routine (effect r3) */               \
  F(SaveContainerCreate)   /* save-container creation (content flags r6) */          \
  F(PhysXReport)           /* physics error-stream report (code r3, text r4) */      \
  F(SoundEffect)           /* sound-effect wrapper (engine r3, cue r4) */            \
  F(ReadPads)              /* the game's pad read of every frame (state r3) */       \
  F(PadTriggers)           /* the pad's triggers for the car (user r3) */            \
  F(VehicleFrame)          /* per-frame driving routine (car r3) */                  \
  F(CameraLookup)          /* the object a camera follows (camera r3) */             \
  F(CameraFollow)          /* follow camera (camera r3) */                           \
  F(CameraFree)            /* free camera (camera r3) */                             \
  F(AimFrame)              /* aiming routine (camera r3) */                          \
  F(CarCamera)             /* the car's camera (camera r3) */                        \
  F(FrameRoutine)          /* frame routine (pacing object r3) */                    \
  F(FrameStamp)            /* frame stamp (pacing object r3) */                      \
  F(VblanksSinceStamp)     /* vertical blanks since the stamp (pacing object r3) */  \
  F(Present)               /* present (pacing object r3) */                          \
  F(Swap)                  /* Swap (device r3, front buffer r4) */                   \
  F(CreateDevice)          /* device creation (storage r3, GPU memory r4) -> device */ \
  F(KickRing)              /* ring kick (device r3): fence, memory write, interrupt */ \
  F(GraphicsInterrupt)     /* graphics interrupt callback (source r3, device r4) */  \
  F(GammaTableWrite)       /* gamma table writer (device r3, ramp r4) */             \
  F(GammaPwlWrite)         /* gamma PWL writer (device r3, ramp r4) */               \
  F(GammaRampDispatch)     /* gamma ramp dispatcher (device r3, format r4, ramp r5) */ \
  F(FrameCallback)         /* frame callback (reached through its function table) */ \
  F(FrameStatistics)       /* frame statistics: host override */                     \
  F(ThreadStart)           /* thread-start routine (parameter block r4) */           \
  F(ThreadCreate)          /* thread-creation function (stack r4, start r5, context r6) */ \
  F(Sleep)                 /* sleep (milliseconds r3) */                             \
  F(WorkerEntry)           /* worker thread entry */                                 \
  F(AtomicAdd)             /* atomic add (word r3, amount r4) -> old value */        \
  F(GuardedIncrement)      /* guarded increment in an interrupt-disabled region */   \
  F(BreakpointStub)        /* breakpoint stub (a trap alone) */                      \
  F(UnresolvedCallPath)    /* holds an unresolved call (European build) */           \
  F(UnresolvedBranchPath)  /* holds an unresolved branch (USA build) */
// clang-format on
