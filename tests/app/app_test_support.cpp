/*
 * Helpers shared by the GUI tests: an event pump with a time limit, a full double-click sequence,
 * conversion of Qt text into stored UTF-8 cells, a dialog fake and a thread gate. FakeDialogs
 * records each box in boxes in the order shown, and the closers it returns, Answer and Leave all
 * reach a box by that position. Save, text and choice requests are recorded and answered from
 * scripted lists by position, with nothing (a cancel) once a list runs short. Gate lets a worker
 * thread block until the test opens it or its stop token is requested.
 */
#include "tests/app/app_test_support.h"

#include <gtest/gtest.h>

#include "app/shared/box_text.h"

namespace varnelo::testing {

// QTest::qWaitFor processes events between checks of done and gives false once limitMs passes with
// done still false.
bool PumpUntil(const std::function<bool()>& done, int limitMs) {
  return QTest::qWaitFor(done, limitMs);
}

// The plain press and release before mouseDClick let handlers that act on press or release see the
// same order as with a real double click.
void DoubleClick(QWidget* widget, QPoint position) {
  QTest::mousePress(widget, Qt::LeftButton, {}, position);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
  QTest::mousePress(widget, Qt::LeftButton, {}, position);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, position);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
}

std::string SystemText(const QString& text) { return ToSystemText(text); }

ResultRow SystemRow(const std::vector<QString>& cells) {
  ResultRow row;
  // Cells beyond the row's width are dropped; columns with no given text keep their default value.
  for (size_t column = 0; column < row.size() && column < cells.size(); ++column) {
    row[column] = ToSystemText(cells[column]);
  }
  return row;
}

DialogCloser FakeDialogs::Inform(const QString& caption, const QString& text, BoxIcon icon,
                                 std::function<void()> done) {
  const size_t index = boxes.size();
  boxes.push_back({.caption = caption,
                   .text = text,
                   .answer =
                       [done](bool) {
                         if (done) done();
                       },
                   .icon = icon});
  // The closer only marks the box; it captures this and the index, so it must not be called after
  // this fake is gone.
  return [this, index] { boxes[index].closedByProgram = true; };
}

DialogCloser FakeDialogs::AskYesNo(const QString& caption, const QString& text,
                                   std::function<void(bool yes)> answered) {
  const size_t index = boxes.size();
  boxes.push_back({.caption = caption, .text = text, .yesNo = true, .answer = std::move(answered)});
  return [this, index] { boxes[index].closedByProgram = true; };
}

DialogCloser FakeDialogs::Ask(const Question& question,
                              std::function<void(varnelo::Answer)> answered) {
  const size_t index = boxes.size();
  Box box{.caption = question.caption,
          .text = question.text,
          .yesNo = true,
          .question = true,
          .noDefault = question.noDefault,
          .owner = question.owner,
          .answerQuestion = std::move(answered)};
  // Answer(index, yes) on a question goes through here, turning true into kYes and false into kNo;
  // it reads answerQuestion from the stored box at call time.
  box.answer = [this, index](bool yes) {
    auto leave = boxes[index].answerQuestion;
    if (leave) leave(yes ? varnelo::Answer::kYes : varnelo::Answer::kNo);
  };
  boxes.push_back(std::move(box));
  return [this, index] { boxes[index].closedByProgram = true; };
}

std::optional<QString> FakeDialogs::AskSavePath(const SaveDialogOptions& options) {
  saveDialogs.push_back(options);
  if (duringSave) duringSave();
  const size_t index = saveDialogs.size() - 1;
  // Scripted by position: with savePaths {a, nullopt}, the first dialog gets a, and the second and
  // any later one get nothing.
  return index < savePaths.size() ? savePaths[index] : std::nullopt;
}

std::optional<QString> FakeDialogs::AskText(const TextRequest& request) {
  textRequests.push_back(request);
  const size_t index = textRequests.size() - 1;
  return index < texts.size() ? texts[index] : std::nullopt;
}

std::optional<QString> FakeDialogs::AskChoice(const ChoiceRequest& request) {
  choiceRequests.push_back(request);
  const size_t index = choiceRequests.size() - 1;
  return index < choices.size() ? choices[index] : std::nullopt;
}

void FakeDialogs::Answer(size_t index, bool yes) {
  // A failed ASSERT returns from this function, so a wrong index or a second answer fails the test
  // without running any callback.
  ASSERT_LT(index, boxes.size());
  Box& box = boxes[index];
  ASSERT_FALSE(box.answered) << "a box is answered once";
  ASSERT_FALSE(box.closedByProgram) << "the box was taken away";
  box.answered = true;
  // Copied first: the answer may show further boxes, which moves this one.
  auto answer = box.answer;
  if (answer) answer(yes);
}

void FakeDialogs::Leave(size_t index, varnelo::Answer answer) {
  ASSERT_LT(index, boxes.size());
  Box& box = boxes[index];
  ASSERT_TRUE(box.question) << "only a question can be left without an answer";
  ASSERT_FALSE(box.answered) << "a box is answered once";
  ASSERT_FALSE(box.closedByProgram) << "the box was taken away";
  box.answered = true;
  // Copied first: the answer may show further boxes, which moves this one.
  auto answered = box.answerQuestion;
  if (answered) answered(answer);
}

void Gate::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  // open_ is set under the mutex that Wait's predicate reads, so an Open that comes before Wait is
  // not lost.
  opened_.notify_all();
}

bool Gate::Wait(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // With a stop token, wait returns the predicate's value: true once opened, false when the stop
  // was requested while the gate was still closed.
  return opened_.wait(lock, stop, [this] { return open_; });
}

}  // namespace varnelo::testing
