#pragma once

// The index engine: everything that reads or changes an AVI file. The one engine header a front
// end includes: the operations, and what a front end implements (the message log, the progress
// display) or reads (the check report, the file layer's errors).

#include "engine/avi/index_rebuild.h"
#include "engine/avi/index_strip.h"
#include "engine/avi/index_work.h"
#include "engine/avi/movie_report.h"
#include "engine/check_report.h"
#include "engine/io/file_in_use.h"
#include "engine/io/io_error.h"
#include "engine/message_log.h"
#include "engine/progress_sink.h"
