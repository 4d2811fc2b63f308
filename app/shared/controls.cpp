/*
 * Each maker creates one control as a child of its parent, which owns it. Place names it and gives
 * it its absolute geometry, and then the maker adds that kind's own setting. Labels shrink their
 * font until the caption fits. Editable boxes get a white field with their text colour. The layout
 * assumes ApplyWindowFont has given the window its 12-pixel font, which the controls inherit.
 */
#include "app/shared/controls.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <limits>

namespace varnelo {
namespace {

// Only Base and Text change, so the style keeps the rest of its palette.
void BlackOnWhite(QWidget& box, const QColor& text) {
  QPalette palette = box.palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, text);
  box.setPalette(palette);
}

// Returns the same pointer with its concrete type, so each maker can go on with that control's own
// setters.
template <class Control>
Control* Place(Control* control, const QString& name, const QRect& place) {
  control->setObjectName(name);
  control->setGeometry(place);
  return control;
}

}  // namespace

void ApplyWindowFont(QWidget& window) {
  QFont font = window.font();
  // A pixel size, not a point size, so the type matches the pixel geometry at any screen density.
  font.setPixelSize(12);
  window.setFont(font);
}

QGroupBox* MakeGroupBox(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& place) {
  return Place(new QGroupBox(caption, parent), name, place);
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& place) {
  auto* button = Place(new QPushButton(caption, parent), name, place);
  // Off, so the button never becomes the dialog's default one that Enter presses.
  button->setAutoDefault(false);
  return button;
}

QRadioButton* MakeRadioButton(QWidget* parent, const QString& name, const QString& caption,
                              const QRect& place, bool checked) {
  auto* radio = Place(new QRadioButton(caption, parent), name, place);
  radio->setChecked(checked);
  return radio;
}

QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& place, bool checked) {
  auto* check = Place(new QCheckBox(caption, parent), name, place);
  check->setChecked(checked);
  return check;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption,
                  const QRect& place) {
  auto* label = Place(new QLabel(caption, parent), name, place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The designed label widths were measured for a narrower face than the CJK
  // fonts at hand; a slightly smaller size keeps the whole caption readable.
  QFont font = label->font();
  // This shrinks one pixel at a time, down to no less than 9. For example, a caption 60 px wide at
  // 12 px in a 50 px place steps down until it fits, or stops at 9 even if still too wide. A font
  // set by point size reports -1 and is left as it is.
  while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(caption) > place.width()) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  label->setFont(font);
  return label;
}

QLineEdit* MakeLineBox(QWidget* parent, const QString& name, const QRect& place,
                       const QColor& textColor) {
  auto* box = Place(new QLineEdit(parent), name, place);
  // This lifts QLineEdit's default cap of 32767 characters.
  box->setMaxLength(std::numeric_limits<int>::max());
  BlackOnWhite(*box, textColor);
  return box;
}

QPlainTextEdit* MakeMultiLineBox(QWidget* parent, const QString& name, const QRect& place,
                                 Qt::ScrollBarPolicy verticalScrollBar) {
  auto* box = Place(new QPlainTextEdit(parent), name, place);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setVerticalScrollBarPolicy(verticalScrollBar);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab is typed into the text instead of moving focus.
  box->setTabChangesFocus(false);
  BlackOnWhite(*box, Qt::black);
  return box;
}

}  // namespace varnelo
