Julia (ORIGIN) { ; the Julia set of z^2 + p1
  z = pixel:
  z = sqr(z) + p1
  |z| < 4
}
