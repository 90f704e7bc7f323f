// The shared library is made of its components; this unit only gives the
// target a source of its own.
