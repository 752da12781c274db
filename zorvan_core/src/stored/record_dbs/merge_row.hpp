#pragma once
// A chart's row replaced by what a rule makes of it, read and written in one transaction: RecordDB and the
// store of kept plays take a play the same way.
#include <cstdint>
#include <functional>
#include <optional>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>

namespace zorvan_core::stored::record_dbs {

/// The row a chart's record becomes, made from the row stored (nothing for a chart without one).
using MergePlay = std::function<RecordDBRecord(const std::optional<RecordDBRecord>& stored)>;

/// Calls on the way of a merge, each may be empty.
struct MergeHooks {
  /// The merged row could not be written (before the rollback), with why.
  std::function<void(const vxk::Error& error)> write_failed;
  /// The row is written and not yet committed (a test stops the process there).
  std::function<void()> before_commit;
};

/// Replaces the `Records` row of `key` on `connection` by what `merge` makes of it, in one transaction;
/// gives the row written. Every failure is rolled back; the start, the read and the commit name themselves in
/// the error.
vxk::Result<RecordDBRecord> merge_row(vxk::sqlite::Connection& connection, std::int64_t key, const MergePlay& merge,
                                      const MergeHooks& hooks = {});

}  // namespace zorvan_core::stored::record_dbs
