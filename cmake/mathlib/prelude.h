/* What musl's internal headers expect from its own build. */
#define _GNU_SOURCE 1
#define hidden __attribute__((__visibility__("hidden")))
#define weak __attribute__((__weak__))
#define weak_alias(old, new) extern __typeof(old) new __attribute__((__weak__, __alias__(#old)))

/* glibc's <math.h> declares its own __sin, __cos and __tan with other signatures than musl's
   kernels: read it once with those names moved aside. */
#define __sin skyputt_libc_sin
#define __cos skyputt_libc_cos
#define __tan skyputt_libc_tan
#define __sinl skyputt_libc_sinl
#define __cosl skyputt_libc_cosl
#define __tanl skyputt_libc_tanl
#include <math.h>
#undef __sin
#undef __cos
#undef __tan
#undef __sinl
#undef __cosl
#undef __tanl
