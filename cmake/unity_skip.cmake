# Library sources compiled alone, out of their library's unity batches
# (cmake/velkin.cmake): their file-local names (anonymous namespaces, static
# functions, using-declarations) clash with another source of the same
# library. Renaming the clashing names takes a file off this list. A source
# that includes a system header defining macros with common names (X11's
# None, Status, Bool, True...) compiles alone too, so that they reach no other
# source.
set(VELKIN_UNITY_SKIP
  platform/xaml/window/gtk_window.cpp
)
