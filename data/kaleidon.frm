; kaleidon.frm: the formulas that come with Kaleidon.
; An entry is a name, an optional symmetry in parentheses and a body in braces. Statements
; before ':' run once per pixel; the rest runs every iteration, and its last statement decides
; whether the orbit goes on (nonzero real part) or has escaped.

Mandelbrot (XAXIS_NOPARM) { ; z^2 + c, the same bailout as the built-in mandel
  z = pixel + p1:
  z = sqr(z) + pixel
  |z| < 4
}

Julia (ORIGIN) { ; the Julia set of z^2 + p1
  z = pixel:
  z = sqr(z) + p1
  |z| < 4
}

MandelLastSqr (XAXIS) { ; bails out on the modulus that sqr leaves behind
  z = pixel:
  z = sqr(z) + pixel
  LastSqr <= 4
}

Cubic (XAXIS) { ; z^3 + c
  z = pixel:
  z = z * z * z + pixel
  |z| < 4
}

NewtonCube (XAXIS) { ; Newton's method for z^3 = 1: stops when a root is reached
  z = pixel:
  z2 = z * z
  znew = z - (z2 * z - 1) / (3 * z2)
  step = |znew - z|
  z = znew
  step > 1e-9
}

FnMandel (XAXIS) { ; fn1(z) + c
  z = pixel:
  z = fn1(z) + pixel
  |z| < 64
}

FnProduct { ; fn1(z) * fn2(z) + c
  z = pixel:
  z = fn1(z) * fn2(z) + pixel
  |z| < 64
}

FourFunctions { ; p1 weighs the first pair of functions against the second
  z = pixel:
  z = p1 * (fn1(z) + fn2(z)) + (1 - p1) * (fn3(z) - fn4(z)) + pixel
  |z| < 100
}

Lambda3 { ; p1 z (1 - z) + p3, starting from the pixel moved by p2
  z = pixel + p2:
  z = p1 * z * (1 - z) + p3
  |z| < 100
}

Branches { ; a different map in each quadrant
  z = pixel:
  if (real(z) > 0 && imag(z) > 0)
    z = sqr(z) + p1
  elseif (real(z) > 0)
    z = sqr(z) - p1
  elseif (imag(z) > 0)
    z = z * z * z + pixel
  else
    z = sqr(z) + pixel
  endif
  |z| < 16
}

MandelJulia { ; ismand chooses the Mandelbrot or the Julia form of z^2 + c
  if (ismand)
    c = pixel, z = 0
  else
    c = p1, z = pixel
  endif
  :
  z = sqr(z) + c
  |z| < 4
}

ScreenCheck { ; the predefined variables: a checkerboard of two Mandelbrot sets
  z = pixel
  shift = whitesq * (scrnpix / scrnmax) * p1:
  z = sqr(z) + pixel + shift
  |z| < 4
}

IterationLimit { ; counts its own iterations against maxit
  z = pixel, n = 0:
  n = n + 1
  z = sqr(z) + pixel
  |z| < 4 && n < maxit
}

SinePi (XYAXIS) { ; sin(z) scaled by pi and e
  z = pixel:
  z = pi * sin(z) / e + pixel
  |imag(z)| < 1000
}

RandomDust { ; the Mandelbrot map shaken by the random number rand
  z = pixel:
  z = sqr(z) + pixel + (rand - (0.5, 0.5)) * p1
  |z| < 4
}

SeededDust { ; the same with a seed taken from the first pixel
  z = srand(pixel):
  z = sqr(z) + pixel + (rand - (0.5, 0.5)) * p1
  |z| < 4
}

RoundedOrbit { ; floor, ceil, trunc and round on a coarse grid of step p2
  z = pixel, s = real(p2) + (real(p2) == 0):
  z = sqr(z) + pixel
  w = round(z / s) * s + floor(z) - ceil(z) + trunc(z)
  |w| < 16
}
