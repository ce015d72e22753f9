NewtonCube (XAXIS) { ; Newton's method for z^3 = 1
  z = pixel:
  z2 = z * z
  znew = z - (z2 * z - 1) / (3 * z2)
  step = |znew - z|
  z = znew
  step > 1e-9
}
