// The substrate's picture conversions behind voip::PictureFunctions.
#pragma once

namespace vexa::engine {

// Installs the table of picture functions (vexa/media/video/
// picture_functions.h); called when an engine is created.
void InstallPictureFunctions();

}  // namespace vexa::engine
