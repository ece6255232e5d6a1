// STUB: replaced by the catalog lookup.
#include "messages/catalog.h"
#include "host/alloc.h"
char* GetLocalizedMessage(const char* key) { return StrDup(key); }
