/*
 * Both streams append to one list of chunks marked by origin, so a release can replay them in
 * writing order. Either release empties the list.
 */
#include "held_output.h"

namespace nvramctl {

HeldOutput::HeldOutput()
    : outSink_(*this, false), errSink_(*this, true), out_(&outSink_), err_(&errSink_) {}

HeldOutput::Sink::int_type HeldOutput::Sink::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char byte = traits_type::to_char_type(c);
    owner_.Append(isErr_, std::string_view(&byte, 1));
  }
  // Anything but eof tells the stream that the write succeeded.
  return traits_type::not_eof(c);
}

std::streamsize HeldOutput::Sink::xsputn(const char* s, std::streamsize n) {
  owner_.Append(isErr_, std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

void HeldOutput::Append(bool isErr, std::string_view text) {
  // Only a change of stream starts a chunk: "a", "b" to Out, then "c" to Err, make two.
  if (chunks_.empty() || chunks_.back().IsErr != isErr) chunks_.push_back({isErr, ""});
  chunks_.back().Text.append(text);
}

void HeldOutput::Release(std::ostream& out, std::ostream& err) {
  for (const Chunk& chunk : chunks_) {
    std::ostream& to = chunk.IsErr ? err : out;
    to << chunk.Text;
    // Flushed before the next chunk, or the other stream could overtake it.
    to.flush();
  }
  chunks_.clear();
}

void HeldOutput::ReleaseErrors(std::ostream& err) {
  for (const Chunk& chunk : chunks_) {
    if (chunk.IsErr) err << chunk.Text;
  }
  chunks_.clear();
}

}  // namespace nvramctl
