// kpg: the kit's general utility library. This header is the one the rest of the
// system includes; each topic keeps its declarations in its own kpg_*.h.
#pragma once

#include "kpg_msg.h"      // module table, messages, error reporting
#include "kpg_mem.h"      // allocation, pools, interning, hash tables
#include "kpg_charset.h"  // character sets and code-page tables
#include "kpg_fs.h"       // UTF-8 mode, file-system and environment calls
#include "kpg_time.h"     // kit unit, clock, sleep, timer
#include "kpg_attr.h"     // attribute lists, typed properties
#include "kpg_regex.h"    // regular expressions
#include "kpg_text.h"     // text compares, compound names, pairs, wildcards
#include "kpg_filename.h" // file names, temporary names
#include "kpg_limits.h"   // buffer sizes and work bounds
#include "kpg_dir.h"      // directories
#include "kpg_copy.h"     // copies, moves, backups, whole-file reads
#include "kpg_option.h"   // option parser, response files
