#pragma once
// A slow disk for SQLite: while a `SlowSqlite` lives, every write and sync of a database file (and its journal)
// under a folder waits a set time first, through a VFS registered as the default over the system's own.
// Header only; one at a time.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <vxk/src/core/thread.hpp>

namespace zorvan_core::test {

class SlowSqlite {
 public:
  SlowSqlite(std::string folder, std::chrono::milliseconds delay) {
    state().folder = std::move(folder);
    state().delay = delay;
    state().base = sqlite3_vfs_find(nullptr);
    vfs_ = *state().base;
    vfs_.zName = "zorvan_slow";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + state().base->szOsFile;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SlowSqlite() {
    sqlite3_vfs_register(state().base, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  SlowSqlite(const SlowSqlite&) = delete;
  SlowSqlite& operator=(const SlowSqlite&) = delete;

  /// Writes and syncs held so far.
  static int held() { return state().held.load(); }
  /// The names of the threads that were held.
  static std::set<std::string> threads() {
    std::lock_guard g(state().threads_m);
    return state().threads;
  }

 private:
  struct State {
    std::string folder;
    std::chrono::milliseconds delay{};
    sqlite3_vfs* base = nullptr;
    sqlite3_io_methods methods{};
    std::atomic<int> held{0};
    std::mutex threads_m;
    std::set<std::string> threads;
  };
  static State& state() {
    static State s;
    return s;
  }
  // Our part of the file record, followed by the system VFS's own.
  struct File {
    sqlite3_file base;
    bool slow;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static void wait() {
    ++state().held;
    {
      std::lock_guard g(state().threads_m);
      state().threads.insert(vxk::current_thread_name());
    }
    std::this_thread::sleep_for(state().delay);
  }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* f = reinterpret_cast<File*>(file);
    f->slow = name != nullptr && std::strncmp(name, state().folder.c_str(), state().folder.size()) == 0;
    const int rc = state().base->xOpen(state().base, name, f->real(), flags, out_flags);
    if (rc != SQLITE_OK) {
      file->pMethods = nullptr;
      return rc;
    }
    static const sqlite3_io_methods* real_methods = nullptr;
    real_methods = f->real()->pMethods;
    State& s = state();
    s.methods = *real_methods;
    s.methods.xClose = [](sqlite3_file* p) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xClose(me->real());
    };
    s.methods.xRead = [](sqlite3_file* p, void* b, int n, sqlite3_int64 o) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xRead(me->real(), b, n, o);
    };
    s.methods.xWrite = [](sqlite3_file* p, const void* b, int n, sqlite3_int64 o) {
      auto* me = reinterpret_cast<File*>(p);
      if (me->slow) wait();
      return me->real()->pMethods->xWrite(me->real(), b, n, o);
    };
    s.methods.xTruncate = [](sqlite3_file* p, sqlite3_int64 n) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xTruncate(me->real(), n);
    };
    s.methods.xSync = [](sqlite3_file* p, int flags) {
      auto* me = reinterpret_cast<File*>(p);
      if (me->slow) wait();
      return me->real()->pMethods->xSync(me->real(), flags);
    };
    s.methods.xFileSize = [](sqlite3_file* p, sqlite3_int64* n) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xFileSize(me->real(), n);
    };
    s.methods.xLock = [](sqlite3_file* p, int l) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xLock(me->real(), l);
    };
    s.methods.xUnlock = [](sqlite3_file* p, int l) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xUnlock(me->real(), l);
    };
    s.methods.xCheckReservedLock = [](sqlite3_file* p, int* r) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xCheckReservedLock(me->real(), r);
    };
    s.methods.xFileControl = [](sqlite3_file* p, int op, void* a) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xFileControl(me->real(), op, a);
    };
    s.methods.xSectorSize = [](sqlite3_file* p) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xSectorSize(me->real());
    };
    s.methods.xDeviceCharacteristics = [](sqlite3_file* p) {
      auto* me = reinterpret_cast<File*>(p);
      return me->real()->pMethods->xDeviceCharacteristics(me->real());
    };
    // Shared memory and memory mapping (WAL, mmap) are not used by the stores: none are offered.
    s.methods.iVersion = 1;
    file->pMethods = &s.methods;
    return SQLITE_OK;
  }

  sqlite3_vfs vfs_{};
};

}  // namespace zorvan_core::test
