// NUMCHECK_ALWAYS_INLINE: for the few functions that run for every entry.

#ifndef NUMCHECK_ALWAYS_INLINE_H
#define NUMCHECK_ALWAYS_INLINE_H

// Inlined whatever the optimisation level or the hardening flags: a call per
// entry, with the reader's state in memory instead of registers, costs more
// than the work itself, and whether the compiler inlines on its own changes
// from -O3 to -O2 and with flags such as -ftrivial-auto-var-init.
#if defined(__GNUC__)
#define NUMCHECK_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define NUMCHECK_ALWAYS_INLINE __forceinline
#else
#define NUMCHECK_ALWAYS_INLINE inline
#endif

#endif  // NUMCHECK_ALWAYS_INLINE_H
