# Library sources compiled alone, out of their library's unity batches
# (cmake/velkin.cmake): their file-local names (anonymous namespaces, static
# functions, using-declarations) clash with another source of the same
# library. Renaming the clashing names takes a file off this list. A source
# that includes a system header defining macros with common names (X11's
# None, Status, Bool, True...) compiles alone too, so that they reach no other
# source. vexa/api/library_version.cpp compiles alone so that the library's
# exported version calls, which every program linking the call library
# reaches, pull in that object only, not the engine's batch.
set(VELKIN_UNITY_SKIP
  platform/xaml/window/camera_dialog.cpp
  platform/xaml/window/gtk_window.cpp
  vexa/api/library_version.cpp
)
