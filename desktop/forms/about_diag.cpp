/*
 * Builds the About dialog from its generated form, which `ui` owns.
 */
#include "desktop/forms/about_diag.hpp"

#include "ui_about_diag.h"

AboutDiag::AboutDiag(QWidget*) : QDialog(nullptr, Qt::WindowFlags()), ui(new Ui::AboutDiag) {
  ui->setupUi(this);
}

AboutDiag::~AboutDiag() = default;
