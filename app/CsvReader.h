#pragma once
// CsvReader lives in app/table/; this path is kept for the benchmarks.
#include "app/table/CsvReader.h"
