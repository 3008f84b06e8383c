// A caller in profile entry, in process: small question files whose lines
// say where they come from, and the keys a caller types for each screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"
#include "dropfile/dropfile.h"
#include "tests/support/app_harness.h"

class EntryTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    StartFakeRemote();
    ResetEntry();
    Session.Location = "Springfield, Or";
    WriteFile("nfile.dat", Lines(NfileLines()));
    WriteFile("aux1.asc", Lines(Aux1Lines()));
    WriteFile("pertest.dat", Lines(PertestLines(28)));
  }

  static std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
  }
  static std::vector<std::string> NfileLines() {
    std::vector<std::string> v;
    for (int q = 1; q <= 18; ++q) v.push_back("Basic " + std::to_string(q) + "?");
    for (int k = 1; k <= 15; ++k) {
      v.push_back("Questionnaire " + std::to_string(k) + "?");
      for (char c = 'A'; c <= 'J'; ++c)
        v.push_back(" (" + std::string(1, c) + ") choice " + std::to_string(k));
    }
    return v;
  }
  static std::vector<std::string> Aux1Lines() {
    std::vector<std::string> v;
    for (int i = 1; i <= 42; ++i) v.push_back("aux line " + std::to_string(i));
    return v;
  }
  static std::vector<std::string> PertestLines(int questions) {
    std::vector<std::string> v;
    for (int n = 1; n <= questions; ++n) {
      v.push_back("Statement " + std::to_string(n));
      v.push_back("(A) first " + std::to_string(n));
      v.push_back("(B) second " + std::to_string(n));
    }
    return v;
  }
  static std::vector<std::string> PurityLines(int questions) {
    std::vector<std::string> v;
    for (int n = 1; n <= questions; ++n) v.push_back("Purity " + std::to_string(n) + "?");
    return v;
  }

  // The keys of a whole entry. Text answers end with Enter unless they fill
  // the field (an answer of AnswerMax characters ends by itself).
  struct Keys {
    std::vector<std::string> basic = std::vector<std::string>(18, "x");
    std::vector<std::string> questionnaire = std::vector<std::string>(15, "AB");
    int questionnaireAsked = 10;  // 15 for a caller on the adult list
    std::string points = "";      // two digits per statement; "" = "00" for each
    int statements = 28;          // statements in pertest.dat
    std::string purity = "";      // one key per purity question; "" = no purity.dat
    std::string picture = "N";
    std::string saveOrAbort = "S";

    std::string Basics() const {
      std::string k;
      for (const auto& a : basic) k += a.size() >= 80 ? a.substr(0, 80) : a + "\r";
      return k;
    }
    std::string Questionnaires() const {
      std::string k;
      for (int i = 0; i < questionnaireAsked; ++i) {
        const std::string& a = questionnaire[static_cast<size_t>(i)];
        k += a.size() >= 10 ? a.substr(0, 10) : a + "\r";
      }
      return k;
    }
    std::string Tests() const {
      std::string k = "\r";  // the instructions
      k += points.empty() ? std::string(static_cast<size_t>(2 * statements), '0') : points;
      k += "\r";  // the personality result
      if (!purity.empty()) k += "\r" + purity + "\r";
      return k;
    }
    std::string All() const { return Basics() + Questionnaires() + Tests() + picture + saveOrAbort; }
  };

  // Runs the entry to its end with the keys typed ahead; fails when the
  // program ends or keys are left over.
  void RunEntry(const Keys& keys) {
    line->Type(keys.All());
    RunNoEnd([] { EnterProfile(); });
    EXPECT_TRUE(line->incoming.empty()) << line->incoming.size() << " keys left";
  }

  ProfileRecord Saved(size_t index = 0) {
    std::string dat = ReadFile("qly.dat");
    if (dat.size() < (index + 1) * ProfileRecord::Size) {
      ADD_FAILURE() << "qly.dat holds " << dat.size() << " bytes";
      return {};
    }
    return ProfileRecord::Decode(reinterpret_cast<const uint8_t*>(dat.data()) + index * ProfileRecord::Size);
  }

  static int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  }
};
