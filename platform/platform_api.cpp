// Anchor of the platform interface library; each interface has its own file.
