// The GStreamer half of the system media element, built as the module
// libvelkin_gstreamer.so (platform/core/module.h) and loaded when the first
// sound is made, so the program starts without GStreamer.
// A player is one audio-only playbin that replays its file at the end while
// looping. Threading: a player is used by one thread at a time; the loop
// restart runs on GStreamer's streaming thread under the player's lock.
#pragma once

extern "C" {

typedef struct VelkinGstPlayer VelkinGstPlayer;

struct VelkinGstModule {
  int version;  // kVelkinGstModuleVersion
  // 1 when GStreamer starts and has a playbin, else 0.
  int (*available)(void);
  // A player using `audio_sink` (an element name; empty or unknown: the default); nullptr on failure.
  VelkinGstPlayer* (*player_new)(const char* audio_sink);
  void (*player_free)(VelkinGstPlayer* player);
  // Stops and sets the file to play; 1 when it has an address, else 0.
  int (*player_set_file)(VelkinGstPlayer* player, const char* path);
  void (*player_set_looping)(VelkinGstPlayer* player, int looping);
  // Starts playing; 1 when playing, else 0 (the player is stopped again).
  int (*player_play)(VelkinGstPlayer* player);
  void (*player_stop)(VelkinGstPlayer* player);
};

// The module's entry point (symbol "velkin_gstreamer_module").
const VelkinGstModule* velkin_gstreamer_module(void);
}

constexpr int kVelkinGstModuleVersion = 1;
constexpr const char* kVelkinGstModuleName = "velkin_gstreamer";
constexpr const char* kVelkinGstModuleEntry = "velkin_gstreamer_module";
