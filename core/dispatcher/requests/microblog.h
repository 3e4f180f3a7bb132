// Kept for code that still includes the record under its old place in the
// dispatcher; the record belongs to the contact model.
#pragma once

#include "core/model/microblog.h"
