/*
 * Defines construction and destruction where CSyncModel is complete, as the unique_ptr member's
 * deleter requires.
 */
#include "bookmarks/sync/sync_adapter.h"

#include "bookmarks/sync/sync_model.h"

namespace Sync {

CSyncAdapter::CSyncAdapter() = default;
CSyncAdapter::~CSyncAdapter() = default;

}  // namespace Sync
