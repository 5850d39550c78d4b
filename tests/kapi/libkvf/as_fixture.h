// Shared pieces of the author-state tests.
#pragma once

#include "kvf_as.h"

// The script the converter gives every view state.
inline void addConverterScript(kvfAuthorStateItem *item) {
  kvfAuthorStateScriptBody *body = kvfAuthorStateScriptBodyCreate();
  kvfAuthorStateScriptBodySetText(body, "Morvane Solutions defined View State");
  kvfAuthorStateScript *script = kvfAuthorStateScriptCreate();
  kvfAuthorStateScriptAddBody(script, body);
  kvfAuthorStateItemAddScript(item, script);
}
