#pragma once
// CsvWriter lives in app/table/; this path is kept for the benchmarks.
#include "app/table/CsvWriter.h"
