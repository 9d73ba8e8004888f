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
  F(UnresolvedBranchPath)  /* holds an unresolved branch (USA build) */ \
  F(ObjectAlloc)           /* device library: object allocation (size r3) -> object */ \
  F(PhysicalAlloc)         /* device library: physical allocation (size r3) -> address */ \
  F(CreateBuffer)          /* device library: buffer (kind r3, length r4, index32 r5) */ \
  F(CreateFromData)        /* device library: object made from guest data (r3) */ \
  F(CreateTexture)         /* texture creation (device r3, width r4, height r5, format r6) */ \
  F(CreateSurface)         /* surface creation (width r3 ... parameter block r7) */ \
  F(CreateVertexBuffer)    /* vertex buffer creation (device r3, length r4) */ \
  F(CreateIndexBuffer)     /* index buffer creation (device r3, length r4, index32 r5) */ \
  F(CreateVertexDeclaration) /* vertex declaration creation (element array r3) */ \
  F(CreateVertexShader)    /* CreateVertexShader (shader container r3) */ \
  F(CreatePixelShader)     /* CreatePixelShader (shader container r3) */ \
  F(ReleaseObject)         /* object release (object r3) -> references left */ \
  F(UnlockResource)        /* unlock (object r3) */ \
  F(UnlockBuffer)          /* unlock (object r3) */ \
  F(UnlockSurfaceRect)     /* unlock (object r3) */ \
  F(UnlockTextureRect)     /* unlock (object r3) */ \
  F(SetRenderTarget)       /* SetRenderTarget (device r3, index r4, surface r5) */ \
  F(SetDepthStencilSurface) /* SetDepthStencilSurface (device r3, surface r4) */ \
  F(SetViewport)           /* SetViewport (device r3, viewport record r4) */ \
  F(SetTexture)            /* SetTexture (device r3, stage r4, texture r5) */ \
  F(SetStreamSource)       /* SetStreamSource (device r3, stream r4 ... stride r7) */ \
  F(SetIndices)            /* SetIndices (device r3, index buffer r4) */ \
  F(SetVertexDeclaration)  /* vertex declaration binding (device r3, declaration r4) */ \
  F(SetVertexShader)       /* vertex shader binding (device r3, shader r4) */ \
  F(SetPixelShader)        /* pixel shader binding (device r3, shader r4) */ \
  F(TracedDeviceCall1)     /* device function the renderer traces (device r3) */ \
  F(TracedDeviceCall2)     /* device function the renderer traces (device r3) */ \
  F(TracedDeviceCall3)     /* device function the renderer traces (device r3) */ \
  F(TracedDeviceCall4)     /* device function the renderer traces (device r3) */ \
  F(TracedDeviceCall5)     /* device function the renderer traces (device r3) */ \
  F(CommandBufferMakeRoom) /* device library: command buffer start over (device r3) */ \
  F(CommandPacketWrite)    /* command-buffer packet writer (device r3, values r4-r7) */ \
  F(CommandBufferWait)     /* command-buffer wait (device r3, words r4) */ \
  F(DrawVertices)          /* DrawVertices (device r3, type r4, start r5, count r6) */ \
  F(DrawIndexedVertices)   /* DrawIndexedVertices (device r3, type r4 ... count r7) */ \
  F(DrawVerticesUP)        /* DrawVerticesUP (device r3, type r4 ... stride r7) */ \
  F(Resolve)               /* Resolve (device r3, flags r4 ... clear z f1) */ \
  F(ClearF)                /* ClearF (device r3, flags r4, colour r6, z f1, stencil r8) */ \
  F(SceneFrame)            /* the demo scene's frame (pacing object r3) */ \
  F(SceneSetup)            /* the demo scene's objects (device r3) */ \
  F(SceneDraw)             /* the demo scene's bindings and draws (device r3) */ \
  F(SceneRelease)          /* the demo scene's objects released (device r3) */ \
  F(SceneCopy)             /* words copied (destination r3, source r4, bytes r5) */ \
  F(SceneFill)             /* a word stored over a range (destination r3, word r4, bytes r5) */ \
  F(SceneGridSetup)        /* the grid's vertex buffer and cell textures (device r3) */ \
  F(SceneGridDraw)         /* the grid's bindings and one draw per cell (device r3) */ \
  F(SceneGridRelease)      /* the grid's cell textures released */
// clang-format on
