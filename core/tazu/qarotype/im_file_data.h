// qarotype::IMFileData is declared with the data model's download-file
// message, which takes it; the Tazu network reads it from its events.
#pragma once

#include "core/model/messages/im_file_data.h"
