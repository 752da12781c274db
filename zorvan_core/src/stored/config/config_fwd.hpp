#pragma once
// The configuration record the program uses, by its version-free name, without its definition: code outside
// `stored/` names `config::Config`, so a new schema version changes this alias and the upgrade, not every user.
namespace zorvan_core::stored::config {
namespace v018 {
struct Config;
}
using Config = v018::Config;
}  // namespace zorvan_core::stored::config
