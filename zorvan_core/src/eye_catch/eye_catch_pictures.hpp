#pragma once
// The transitions' large built-in pictures, decoded ahead so that activating the transitions before the
// first frame does not wait for their decodes.
namespace zorvan_core::eye_catch {

/// Starts decoding, on threads of their own, the pictures the transition kinds load at activation (once for
/// each kind that loads it); call it once, as early as the program can.
void prefetch_eye_catch_pictures();

}  // namespace zorvan_core::eye_catch
