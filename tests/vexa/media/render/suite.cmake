# Failed picture checks dump what was drawn as PNG (zlib for the deflate).
velkin_suite(TSAN LINKS z)
