#include "platform/imaging/jpeg_decoder.h"

// libjpeg needs FILE and size_t declared before its header.
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/imaging/image_size_bounds.h"

namespace platform::imaging {
namespace {

// A picture that keeps warning about corrupt data is given up; so is one
// with more scans than any real progressive picture has (each scan is a
// pass over the whole picture).
constexpr int kMaxWarnings = 100;
constexpr int kMaxScans = 500;
// libjpeg's own working memory (coefficient buffers of a progressive
// picture) beyond the pixels.
constexpr long kMaxWorkingMemory = 512L * 1024 * 1024;

// libjpeg's callbacks, the place its fatal errors jump back to, and the
// decoding's input and output. Only plain C data lives in the frames the
// jump crosses (libjpeg's and Run's).
struct Session {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  int warnings;
  const std::uint8_t* data;
  std::size_t size;
  DecodedImage* out;
};

Session* SessionOf(j_common_ptr cinfo) {
  // `cinfo` is the first member of the session.
  return reinterpret_cast<Session*>(cinfo);
}

void OnFatal(j_common_ptr cinfo) { std::longjmp(SessionOf(cinfo)->jump, 1); }

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  Session* s = SessionOf(cinfo);
  // Data ending early is a cut picture: refused, not padded with grey.
  if (cinfo->err->msg_code == JWRN_JPEG_EOF || ++s->warnings > kMaxWarnings) std::longjmp(s->jump, 1);
}

void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) std::longjmp(SessionOf(cinfo)->jump, 1);
}

// Makes room for the pixels; false when memory is short (no exception
// crosses the decoding frame).
bool Allocate(DecodedImage* out, std::uint32_t w, std::uint32_t h) {
  try {
    out->width = w;
    out->height = h;
    out->bgra.assign(static_cast<std::size_t>(w) * h * 4, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The decoding steps; false for a picture refused before its end.
bool Run(Session* s) {
  j_decompress_ptr cinfo = &s->cinfo;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxWorkingMemory;
  s->progress.progress_monitor = OnProgress;
  cinfo->progress = &s->progress;
  jpeg_mem_src(cinfo, s->data, static_cast<unsigned long>(s->size));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || !ImageSizeAccepted(cinfo->image_width, cinfo->image_height) ||
      cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    return false;
  }
  cinfo->out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 4 || !ImageSizeAccepted(cinfo->output_width, cinfo->output_height) ||
      !Allocate(s->out, cinfo->output_width, cinfo->output_height)) {
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = s->out->bgra.data() + static_cast<std::size_t>(cinfo->output_scanline) * s->out->width * 4;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

// The frame libjpeg's fatal errors return to: it holds nothing but the
// session pointer, and no C++ object lives in the frames the jump leaves.
bool Decode(Session* s) {
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = OnFatal;
  s->err.emit_message = OnMessage;
  s->err.output_message = OnOutput;
  s->warnings = 0;
  if (setjmp(s->jump) != 0) {
    jpeg_destroy_decompress(&s->cinfo);
    return false;
  }
  const bool ok = Run(s);
  jpeg_destroy_decompress(&s->cinfo);
  return ok;
}

}  // namespace

std::optional<DecodedImage> DecodeJpeg(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 4 || size > 0xFFFFFFFFu) return std::nullopt;
  DecodedImage out;
  Session session{};
  session.data = data;
  session.size = size;
  session.out = &out;
  if (!Decode(&session)) return std::nullopt;
  return out;
}

}  // namespace platform::imaging
