// STEP files of kernel (OpenCASCADE) models, through its STEP/XCAF reader and
// writer: a model's parts with their names and colours, and an assembly's
// placements. The STEP reader stand-in reads with it; the fixture builder
// writes the STEP files of its models with it and reads them back for their
// reference files.
#pragma once

#include <string>

#include "occt_entities.h"

// The model of a STEP file as a reader of another CAD system (source code
// 23) gives it: its free shapes as parts, or an assembly's parts placed by
// instances (nested assemblies flattened into their parts' placements). The
// model is named after the file. 0, or -1 with a message on standard error.
int read_step_model(const std::string &path, model *out);

// Writes the model as a STEP file (AP214). A mirroring placement, which STEP
// cannot express, places a mirrored copy of its part (named "<part>_mirrored").
// 0, or -1.
int write_step_model(const model &m, const std::string &path);
