#!/bin/sh
# Fails when an executable takes a maths function from the system's libm whose results differ
# between maths libraries (sin, atan2, exp...): those must be linked in from libskyputt_m, or
# the physics would differ from machine to machine. Only the functions whose results IEEE 754
# fixes exactly (square root, rounding, absolute value, minimum and maximum, remainder, scaling)
# may come from the system.
#   maths_imports.sh EXECUTABLE...
exact='fabs fabsf floor floorf ceil ceilf trunc truncf round roundf lround lroundf llround llroundf
rint rintf lrint lrintf llrint llrintf nearbyint nearbyintf sqrt sqrtf fmin fminf fmax fmaxf fmod
fmodf remainder remainderf copysign copysignf scalbn scalbnf ldexp ldexpf frexp frexpf modf modff
nextafter nextafterf'
status=0
for exe in "$@"; do
  libm=$(ldd "$exe" | awk '/libm\.so/ {print $3}')
  [ -n "$libm" ] || continue  # nothing from the system's libm at all
  nm -D --defined-only "$libm" | awk '{print $3}' | sed 's/@.*//' | sort -u >maths_imports.libm
  printf '%s\n' $exact | sort -u >maths_imports.exact
  bad=$(nm -D --undefined-only "$exe" | awk '{print $2}' | sed 's/@.*//' | sort -u |
        comm -12 - maths_imports.libm | comm -23 - maths_imports.exact | tr '\n' ' ')
  rm -f maths_imports.libm maths_imports.exact
  if [ -n "$bad" ]; then
    echo "$exe takes from $libm: $bad"
    status=1
  else
    echo "$exe: no maths function from $libm but exact ones"
  fi
done
exit $status
