# Library sources compiled alone, out of their library's unity batches
# (cmake/velkin.cmake): their file-local names (anonymous namespaces, static
# functions, using-declarations) clash with another source of the same
# library. Renaming the clashing names takes a file off this list.
set(VELKIN_UNITY_SKIP
  GUI/app/file_info_requests.cpp
  GUI/model/base_im_account_operations.cpp
  GUI/model/base_im_notices.cpp
  GUI/model/contact_presentation.cpp
  GUI/model/group.cpp
  GUI/model/push_channel_upkeep.cpp
  GUI/model/status.cpp
)
