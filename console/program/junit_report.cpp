/*
 * Turns the outcome of a script run into one XML string, built in memory. The totals are counted
 * first, because they go out as attributes ahead of the test cases they sum up. Expectations are
 * then written in the order given, followed by the failures that belong to no expectation, so the
 * two loops must cover exactly what the totals counted.
 */
#include "console/program/junit_report.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>
#include <algorithm>

namespace vc {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString Number(int number) { return QString::number(number); }
// A negative time is written as 0.000, and 1.23456 becomes 1.235.
QString Seconds(double seconds) { return QString::number(std::max(seconds, 0.0), 'f', 3); }

// What expected and seen say of a failure, one per line, as the run printed them.
std::string Told(const script::Failure& failure) {
  std::string text;
  if (!failure.expected.empty()) text += "expected: " + failure.expected + "\n";
  // The label is padded to the width of "expected: " so both values start in the same column; with
  // nothing expected, the seen text stands alone without a label.
  text += (failure.expected.empty() ? "" : "seen:     ") + failure.seen + "\n";
  return text;
}

}  // namespace

std::string JunitReport(const script::RunReport& report, const std::vector<JunitCase>& expectations,
                        double seconds) {
  // These point into the caller's report, which must stay unchanged until the last loop is done.
  std::vector<const script::Failure*> others;
  for (const script::Failure& failure : report.failures)
    if (!failure.expectation) others.push_back(&failure);
  const auto count = [&](JunitCase::Result result) {
    return int(std::count_if(expectations.begin(), expectations.end(),
                             [result](const JunitCase& c) { return c.result == result; }));
  };
  // Four expectations, one failed and one not run, plus one refused action give tests 5, failures
  // 1, skipped 1, errors 1.
  const int tests = int(expectations.size() + others.size());
  const int failures = count(JunitCase::Result::Failed);
  const int skipped = count(JunitCase::Result::NotRun);
  const int errors = int(others.size());

  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("testsuites");
  xml.writeAttribute("name", "validator-console --script");
  xml.writeAttribute("tests", Number(tests));
  xml.writeAttribute("failures", Number(failures));
  xml.writeAttribute("errors", Number(errors));
  xml.writeAttribute("skipped", Number(skipped));
  xml.writeAttribute("time", Seconds(seconds));
  xml.writeStartElement("testsuite");
  xml.writeAttribute("name", Text(report.file));
  xml.writeAttribute("tests", Number(tests));
  xml.writeAttribute("failures", Number(failures));
  xml.writeAttribute("errors", Number(errors));
  xml.writeAttribute("skipped", Number(skipped));
  xml.writeAttribute("time", Seconds(seconds));

  // Leaves the element open: the caller may still add attributes, but only before it writes a
  // child, and must close it.
  const auto startCase = [&](const std::string& name, int line) {
    xml.writeStartElement("testcase");
    xml.writeAttribute("name", Text(name));
    xml.writeAttribute("classname", Text(report.file));
    xml.writeAttribute("file", Text(report.file));
    if (line > 0) xml.writeAttribute("line", Number(line));
  };
  for (const JunitCase& c : expectations) {
    startCase(c.step, c.line);
    xml.writeAttribute("time", Seconds(c.seconds));
    if (c.result == JunitCase::Result::Failed) {
      // A failed case carries no text of its own, so its failure is looked up by script line; the
      // first match is taken.
      const auto failure = std::find_if(
          report.failures.begin(), report.failures.end(),
          [&c](const script::Failure& f) { return f.expectation && f.line == c.line; });
      // Written even when no match is found, so the number of these elements still agrees with the
      // total.
      xml.writeStartElement("failure");
      if (failure != report.failures.end()) {
        xml.writeAttribute("message", Text("expected: " + failure->expected));
        xml.writeAttribute("type", "expectation");
        xml.writeCharacters(Text(Told(*failure)));
      }
      xml.writeEndElement();
    } else if (c.result == JunitCase::Result::NotRun) {
      xml.writeStartElement("skipped");
      xml.writeAttribute("message", report.stoppedOnFailure
                                        ? "not run: the script stopped at its first failure"
                                        : "not run: the console ended before this step");
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  for (const script::Failure* failure : others) {
    // Without a script line there is no step to name, so the case is named after when it happened.
    const std::string where = failure->line > 0       ? failure->step
                              : failure->beforeScript ? std::string("before the script")
                                                      : std::string("after the script");
    startCase(where, failure->line);
    xml.writeStartElement("error");
    xml.writeAttribute("message", Text(failure->seen));
    xml.writeAttribute("type", failure->line > 0 ? "action" : "run");
    xml.writeCharacters(Text(Told(*failure)));
    xml.writeEndElement();
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes.toStdString();
}

}  // namespace vc
