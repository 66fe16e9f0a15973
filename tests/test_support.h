// test_support: what the tests share, from the support library in support/ (which the benchmarks
// and the fuzz targets link too): built programs run with their exit code and output caught
// (run.h); scratch directories, whole files, CR LF lines and Shift-JIS literals (files.h).
#pragma once

#include "tests/support/files.h"
#include "tests/support/run.h"
