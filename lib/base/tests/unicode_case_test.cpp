#include "base/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(UnicodeCase, UpperFirst) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"abc", "Abc"},
      {"ёж", "Ёж"},
      {"яблоко", "Яблоко"},
      {"ώρα", "Ώρα"},
      {"ſ", "ſ"},
      {"Already", "Already"},
      {"", ""},
      {"1a", "1a"},
      {"\xFF"
       "a",
       "\xFF"
       "a"},
      {"ґанок", "Ґанок"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::upperFirst(in), out) << in;
}

TEST(UnicodeCase, LowerText) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"USERNAME Ёлка ÄÖ ŁĄ ΣΩ", "username ёлка äö łą σω"},
      {"ÐÞ ŸĲ ŊŹ", "ðþ ÿĳ ŋź"},  // both parities of the Latin pairs, and Ÿ far from ÿ
      {"İ", "i"},
      {"ΆΈΜ", "άέμ"},  // capital mu is mu, not the micro sign
      {"ѢҊ Ա Ⅻ Ｚ", "ѣҋ ա ⅻ ｚ"},
      {"x\xFFY", "x\xFFy"},  // a byte that is not UTF-8 stays
      {"×", "×"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::lowerText(in), out) << in;
}

// Each alphabet the mapping covers, capitals and small letters in the same
// order, written out as the alphabets are (not derived from the table).
TEST(UnicodeCase, EveryLetterOfEachCoveredAlphabet) {
  struct Alphabet {
    const char* name;
    std::u32string upper;
    std::u32string lower;
  };
  const std::vector<Alphabet> alphabets{
      {"Latin", U"ABCDEFGHIJKLMNOPQRSTUVWXYZ", U"abcdefghijklmnopqrstuvwxyz"},
      {"Latin-1", U"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŸ", U"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ"},
      {"Latin Extended-A",
       U"ĀĂĄĆĈĊČĎĐĒĔĖĘĚĜĞĠĢĤĦĨĪĬĮĲĴĶĹĻĽĿŁŃŅŇŊ"
       U"ŌŎŐŒŔŖŘŚŜŞŠŢŤŦŨŪŬŮŰŲŴŶŹŻŽ",
       U"āăąćĉċčďđēĕėęěĝğġģĥħĩīĭįĳĵķĺļľŀłńņňŋ"
       U"ōŏőœŕŗřśŝşšţťŧũūŭůűųŵŷźżž"},
      {"Latin Extended Additional",
       U"ḀḂḄḆḈḊḌḎḐḒḔḖḘḚḜḞḠḢḤḦḨḪḬḮḰḲḴḶḸḺḼḾṀṂṄṆ"
       U"ṈṊṌṎṐṒṔṖṘṚṜṞṠṢṤṦṨṪṬṮṰṲṴṶṸṺṼṾẀẂẄẆẈẊẌẎ"
       U"ẐẒẔẠẢẤẦẨẪẬẮẰẲẴẶẸẺẼẾỀỂỄỆỈỊỌỎỐỒỔỖỘỚỜỞỠ"
       U"ỢỤỦỨỪỬỮỰỲỴỶỸỺỼỾ",
       U"ḁḃḅḇḉḋḍḏḑḓḕḗḙḛḝḟḡḣḥḧḩḫḭḯḱḳḵḷḹḻḽḿṁṃṅṇ"
       U"ṉṋṍṏṑṓṕṗṙṛṝṟṡṣṥṧṩṫṭṯṱṳṵṷṹṻṽṿẁẃẅẇẉẋẍẏ"
       U"ẑẓẕạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡ"
       U"ợụủứừửữựỳỵỷỹỻỽỿ"},
      {"Greek", U"ΆΈΉΊΌΎΏΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΪΫ", U"άέήίόύώαβγδεζηθικλμνξοπρστυφχψωϊϋ"},
      {"Russian", U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", U"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
      {"Cyrillic beyond Russian", U"ЀЂЃЄЅІЇЈЉЊЋЌЍЎЏҐӀ", U"ѐђѓєѕіїјљњћќѝўџґӏ"},
      {"historic Cyrillic", U"ѠѢѤѦѨѪѬѮѰѲѴѶѸѺѼѾҀ", U"ѡѣѥѧѩѫѭѯѱѳѵѷѹѻѽѿҁ"},
      {"Cyrillic extensions",
       U"ҊҌҎҒҔҖҘҚҜҞҠҢҤҦҨҪҬҮҰҲҴҶҸҺҼҾӁӃӅӇӉӋӍӐӒӔ"
       U"ӖӘӚӜӞӠӢӤӦӨӪӬӮӰӲӴӶӸӺӼӾԀԂԄԆԈԊԌԎԐԒԔԖԘԚԜ"
       U"ԞԠԢԤԦԨԪԬԮ",
       U"ҋҍҏғҕҗҙқҝҟҡңҥҧҩҫҭүұҳҵҷҹһҽҿӂӄӆӈӊӌӎӑӓӕ"
       U"ӗәӛӝӟӡӣӥӧөӫӭӯӱӳӵӷӹӻӽӿԁԃԅԇԉԋԍԏԑԓԕԗԙԛԝ"
       U"ԟԡԣԥԧԩԫԭԯ"},
      {"Armenian",
       U"ԱԲԳԴԵԶԷԸԹԺԻԼԽԾԿՀՁՂՃՄՅՆՇՈՉՊՋՌՍՎՏՐՑՒՓՔ"
       U"ՕՖ",
       U"աբգդեզէըթժիլխծկհձղճմյնշոչպջռսվտրցւփք"
       U"օֆ"},
      {"Roman numerals", U"ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫⅬⅭⅮⅯ", U"ⅰⅱⅲⅳⅴⅵⅶⅷⅸⅹⅺⅻⅼⅽⅾⅿ"},
      {"full-width Latin", U"ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ",
       U"ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"},
  };

  for (const Alphabet& alphabet : alphabets) {
    SCOPED_TRACE(alphabet.name);
    ASSERT_EQ(alphabet.upper.size(), alphabet.lower.size());
    for (std::size_t i = 0; i < alphabet.upper.size(); ++i) {
      EXPECT_EQ(base::lowerCase(alphabet.upper[i]), alphabet.lower[i]) << std::hex << unsigned(alphabet.upper[i]);
      EXPECT_EQ(base::upperCase(alphabet.lower[i]), alphabet.upper[i]) << std::hex << unsigned(alphabet.lower[i]);
    }
  }
  // And nothing beyond them changes, but for the three letters whose case
  // leads into an alphabet without coming back (tested below).
  std::u32string capitals = U"\u0130";
  std::u32string smalls = U"\u00B5\u03C2";
  for (const Alphabet& alphabet : alphabets) {
    capitals += alphabet.upper;
    smalls += alphabet.lower;
  }
  for (char32_t code = 0; code < 0x20000; ++code) {
    if (base::lowerCase(code) != code) {
      EXPECT_NE(capitals.find(code), std::u32string::npos) << std::hex << unsigned(code);
    }
    if (base::upperCase(code) != code) {
      EXPECT_NE(smalls.find(code), std::u32string::npos) << std::hex << unsigned(code);
    }
  }
  // Letters of scripts the mapping does not cover are their own case:
  // Georgian, Cherokee, Glagolitic, Coptic and Deseret capitals and smalls.
  for (char32_t code : {U'Ⴀ', U'ⴀ', U'Ꭰ', U'ꭰ', U'Ⰰ', U'ⰰ', U'Ⲁ', U'ⲁ', U'𐐀', U'𐐨'}) {
    EXPECT_EQ(base::lowerCase(code), code) << std::hex << unsigned(code);
    EXPECT_EQ(base::upperCase(code), code) << std::hex << unsigned(code);
  }
}

// Every letter the table lower-cases comes back to itself when upper-cased,
// and every upper-case letter comes back when lower-cased: one table serves
// both directions without a mapping that leads elsewhere.
TEST(UnicodeCase, BothDirectionsAgree) {
  for (char32_t code = 0; code < 0x20000; ++code) {
    const char32_t lower = base::lowerCase(code);
    if (lower == code || code == 0x0130) continue;
    EXPECT_EQ(base::upperCase(lower), code) << std::hex << static_cast<unsigned>(code);
  }
  EXPECT_EQ(base::upperCase(0x00B5), 0x039Cu);  // micro sign
  EXPECT_EQ(base::upperCase(0x03C2), 0x03A3u);  // final sigma
  EXPECT_EQ(base::lowerCase(0x03A3), 0x03C3u);
}

}  // namespace
