# Library sources compiled alone, out of their library's unity batches
# (cmake/velkin.cmake): their file-local names (anonymous namespaces, static
# functions, using-declarations) clash with another source of the same
# library. Renaming the clashing names takes a file off this list.
set(VELKIN_UNITY_SKIP
)
