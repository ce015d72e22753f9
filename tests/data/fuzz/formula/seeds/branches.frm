Branches (XAXIS) {
  z = pixel, c = fn1(p2) * 0.5, n = 0:
  IF (real(z) > 0 && imag(z) >= -1)
    z = z ^ 3 + c
  ELSEIF (|z| == 0.25 || n != 2)
    z = conj(z) / (z - p1) + fn3(cabs(z)) + exp(srand(1)) + scrnpix + (2,-3)
  ELSE
    z = fn2(z) - flip(c) * 1.5e-2
  ENDIF
  n = n + 1
  LastSqr <= 4 && n < maxit
}
