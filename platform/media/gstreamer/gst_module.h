// The GStreamer half of the system media element and of the camera dialog,
// built as the module libvelkin_gstreamer.so (platform/core/module.h) and
// loaded when the first sound is made or the first camera opens, so the
// program starts without GStreamer.
// A player is one audio-only playbin that replays its file at the end while
// looping. Threading: a player is used by one thread at a time; the loop
// restart runs on GStreamer's streaming thread under the player's lock.
//
// A camera is one live pipeline (v4l2src on a Video4Linux node, or
// videotestsrc for tests) ending in an appsink that keeps the newest
// picture as BGRA, at most 1280 x 720. A photo is that picture cropped to a
// ratio and written by jpegenc; a recording feeds the pictures from the
// moment it starts, time stamps from zero, to an H.264 encoder (openh264enc,
// else x264enc) and mp4mux. The pipeline's messages are read as they are
// posted (a failure is kept, the rest dropped), so nothing queues while the
// dialog is open. Threading: a camera is used by one thread at a time; its
// pictures arrive on GStreamer's streaming thread under the camera's lock.
// Photo and recording stop wait for their own small pipeline, bounded.
#pragma once

extern "C" {

typedef struct VelkinGstPlayer VelkinGstPlayer;
typedef struct VelkinGstCamera VelkinGstCamera;
// Receives a picture: BGRA rows `stride` bytes apart (alpha opaque).
typedef void (*VelkinGstFrameSink)(void* context, const unsigned char* bgra, int width, int height, int stride);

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

  // --- Cameras. Each `error` (of `error_size` bytes, may be null) receives
  // why a call failed. ---
  // 1 when GStreamer starts and has every element of the space-separated
  // list `elements`, else 0.
  int (*has_elements)(const char* elements);
  // The H.264 encoder element a recording uses ("openh264enc" or
  // "x264enc"), or "" when GStreamer has neither.
  const char* (*h264_encoder)(void);
  // Starts a camera reading the Video4Linux node `device`, or GStreamer's
  // test pattern when `device` is null; nullptr when it cannot start.
  VelkinGstCamera* (*camera_start)(const char* device, char* error, int error_size);
  // Stops the camera (and a recording it still feeds, whose file is left
  // unfinished) and frees it.
  void (*camera_free)(VelkinGstCamera* camera);
  // 1 once pictures come, 0 before the first, -1 after a failure.
  int (*camera_status)(VelkinGstCamera* camera, char* error, int error_size);
  // Hands the newest picture to `sink` (under the camera's lock) when it is
  // newer than `*serial`, which it updates; 1 when handed, else 0.
  int (*camera_frame)(VelkinGstCamera* camera, unsigned long long* serial, VelkinGstFrameSink sink, void* context);
  // Writes the newest picture, cropped about its centre to the ratio
  // `ratio_width` : `ratio_height` (either not above 0: the whole picture),
  // as a JPEG file at `path`; 1 on success.
  int (*camera_photo)(VelkinGstCamera* camera, const char* path, double ratio_width, double ratio_height, char* error,
                      int error_size);
  // Starts recording the pictures into an MP4 file at `path` (H.264, no
  // sound); 1 when recording. One recording at a time.
  int (*camera_record_start)(VelkinGstCamera* camera, const char* path, char* error, int error_size);
  // Ends the recording and finishes its file; 1 when the file is complete.
  int (*camera_record_stop)(VelkinGstCamera* camera, char* error, int error_size);
};

// The module's entry point (symbol "velkin_gstreamer_module").
const VelkinGstModule* velkin_gstreamer_module(void);
}

constexpr int kVelkinGstModuleVersion = 2;
constexpr const char* kVelkinGstModuleName = "velkin_gstreamer";
constexpr const char* kVelkinGstModuleEntry = "velkin_gstreamer_module";
