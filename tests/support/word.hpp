#pragma once
// The program's words as tests expect them: a test names the word, never a copy of the sentence.
#include <string>

#include "words/words.hpp"

namespace norvane::test {

using words::Word;

inline std::string word(Word w) {
    return std::string(words::text(w));
}

}  // namespace norvane::test
