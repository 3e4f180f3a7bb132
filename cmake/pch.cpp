// Compiles the precompiled headers (cmake/velkin.cmake, tests/CMakeLists.txt).
