// How code written once for both regions names what differs between them.
//
// Each region's address table (tarnwell_addresses.h in the region's folder) defines, for every
// guest function, hook site and data block the stand-in names, TW_ADDR_<Name> as its guest address
// in that build: eight upper-case hexadecimal digits without "0x", so that the same entry also
// forms the generated names sub_<ADDR> and __imp__sub_<ADDR>. A name that one build does not have
// is defined there as TW_ABSENT. Both tables define the same set of names. The table also defines
// TW_PICK(eu, usa) as the one of the two values that belongs to its build, and TW_IMPORT_SLOTS.
#pragma once

#define TW_CAT(a, b) TW_CAT_(a, b)
#define TW_CAT_(a, b) a##b
#define TW_STRINGIFY(x) TW_STRINGIFY_(x)
#define TW_STRINGIFY_(x) #x

// The table's entry for a name, as digits.
#define TW_ENTRY(name) TW_ADDR_##name

// The guest address of a name, as a number; TW_AT adds an offset (an instruction of a function,
// a field of a data block).
#define TW_ADDR(name) TW_CAT(0x, TW_ENTRY(name))
#define TW_AT(name, offset) (TW_ADDR(name) + (offset))
// The address as text without "0x", for fixed messages of the generated code.
#define TW_ADDR_TEXT(name) TW_STRINGIFY(TW_ENTRY(name))

// TW_HAS(name): 1 when this build has the name, 0 when its table marks it TW_ABSENT. Usable in
// #if. A name the table does not define at all counts as present, so using it fails to compile.
#define TW_HAS(name) TW_CAT(TW_NOT_, TW_IS_ABSENT(name))
#define TW_IS_ABSENT(name) TW_PROBE_RESULT(TW_CAT(TW_ABSENT_PROBE_, TW_ENTRY(name)))
#define TW_ABSENT_PROBE_TW_ABSENT ~, 1
#define TW_PROBE_RESULT(...) TW_SECOND(__VA_ARGS__, 0, ~)
#define TW_SECOND(a, b, ...) b
#define TW_NOT_0 1
#define TW_NOT_1 0
// Expands to the remaining arguments only when this build has the name.
#define TW_IF_HAS(name, ...) TW_CAT(TW_IF_HAS_, TW_HAS(name))(__VA_ARGS__)
#define TW_IF_HAS_1(...) __VA_ARGS__
#define TW_IF_HAS_0(...)

// Guest code: the generated names of the function a name stands for, and its definition
// (PPC_RECOMP_FUNC: the body and a weak sub_<ADDR>; TW_RECOMP_BODY: the body alone, for a
// function whose host override the module itself holds).
#define TW_FN(name) TW_CAT(sub_, TW_ENTRY(name))
#define TW_FN_BODY(name) TW_CAT(__imp__sub_, TW_ENTRY(name))
#define TW_RECOMP_FUNC(name) TW_RECOMP_FUNC_(TW_ENTRY(name))
#define TW_RECOMP_FUNC_(addr) PPC_RECOMP_FUNC(addr)
#define TW_RECOMP_BODY(name) PPC_FUNC(TW_FN_BODY(name))

// Marks the instruction at `offset` in `function` as the named site (a hook's call site, a call
// or branch a message names), and checks at compile time that each build's table puts the site
// exactly there.
#define TW_SITE(function, offset, site)                   \
  static_assert(TW_AT(function, offset) == TW_ADDR(site), \
                "site " #site " is not at " #function " + " #offset " in this build's table")

// Host code: names a guest function by its European and its USA address, written side by side
// (TW_HOST_OVERRIDE(82460A40, 824607B0)), and checks at compile time that this build's table has
// a guest function there.
//   TW_HOST_OVERRIDE(eu, usa) { ... }  defines the override sub_<ADDR>;
//   TW_GUEST_BODY(eu, usa)(ctx, base)  runs the recompiled body __imp__sub_<ADDR>;
//   TW_GUEST_FUNC(eu, usa)(ctx, base)  calls sub_<ADDR> (the override where there is one).
#define TW_HOST_OVERRIDE(...) TW_HOST_OVERRIDE_(TW_PICK(__VA_ARGS__))
#define TW_HOST_OVERRIDE_(addr) TW_HOST_OVERRIDE__(addr)
#define TW_HOST_OVERRIDE__(addr)                                                        \
  static_assert(tarnwell_guest::IsGuestFunction(0x##addr),                              \
                "sub_" #addr " is not a guest function of this build's address table"); \
  PPC_FUNC(sub_##addr)
#define TW_GUEST_BODY(...) TW_GUEST_NAME_(TW_PICK(__VA_ARGS__), __imp__sub_)
#define TW_GUEST_FUNC(...) TW_GUEST_NAME_(TW_PICK(__VA_ARGS__), sub_)
#define TW_GUEST_NAME_(addr, prefix) TW_GUEST_NAME__(addr, prefix)
#define TW_GUEST_NAME__(addr, prefix) tarnwell_guest::CheckedGuestFunction<0x##addr>(prefix##addr)
