#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class AboutDiag;
}

/// The About box of the Help menu: the emblem, the product line and the
/// maker's notice, in a dialog of fixed size (the form, `about_diag.ui`).
class AboutDiag : public QDialog {
  Q_OBJECT

public:
  /// The dialog is always a top-level window of its own: `parent` is not
  /// used.
  explicit AboutDiag(QWidget* parent = nullptr);
  ~AboutDiag() override;

private:
  const std::unique_ptr<Ui::AboutDiag> ui;
};
