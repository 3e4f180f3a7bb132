# Threaded suite (a running root dispatcher, the transfer engine's pool
# work, loopback servers): also runs under ThreadSanitizer in CI. The chat
# window and its file rows, the transfer engine and the own network's offer
# message are above the folder's library.
velkin_suite(TSAN SERVERS LINKS GUI_chat GUI_main core_ft core_velkin)
