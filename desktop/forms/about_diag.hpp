#pragma once

#include <QDialog>

class QLabel;
class QSpacerItem;
class QVBoxLayout;

/// The About box of the Help menu: the emblem, the product line and the
/// maker's notice, in a dialog of fixed size.
class AboutDiag : public QDialog {
  Q_OBJECT

public:
  /// The dialog is always a top-level window of its own: `parent` is not
  /// used.
  explicit AboutDiag(QWidget* parent = nullptr);
  ~AboutDiag() override;

private:
  void setup_ui();
  void retranslate_ui();

  QVBoxLayout* verticalLayout;
  QLabel* label;
  QLabel* label_2;
  QLabel* label_3;
  QSpacerItem* verticalSpacer;
};
