#include "desktop/forms/about_diag.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

AboutDiag::AboutDiag(QWidget*) : QDialog(nullptr, Qt::WindowFlags()) {
  setup_ui();
}

AboutDiag::~AboutDiag() = default;

void AboutDiag::setup_ui() {
  if (objectName().isEmpty())
    setObjectName(QString::fromUtf8("AboutDiag"));
  resize(280, 150);
  setMinimumSize(QSize(280, 150));
  setMaximumSize(QSize(280, 150));
  setStyleSheet(QString::fromUtf8("font: 13px \"Tahoma\";"));

  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

  label = new QLabel(this);
  label->setObjectName(QString::fromUtf8("label"));
  label->setMaximumSize(QSize(60, 60));
  label->setPixmap(QPixmap(QString::fromUtf8(":/pic/Trivond Authenticator/Vossic 64 x 64.png")));
  label->setScaledContents(true);
  verticalLayout->addWidget(label, 0, Qt::AlignHCenter);

  label_2 = new QLabel(this);
  label_2->setObjectName(QString::fromUtf8("label_2"));
  label_2->setStyleSheet(QString());
  verticalLayout->addWidget(label_2, 0, Qt::AlignHCenter);

  label_3 = new QLabel(this);
  label_3->setObjectName(QString::fromUtf8("label_3"));
  label_3->setStyleSheet(QString());
  verticalLayout->addWidget(label_3, 0, Qt::AlignHCenter);

  verticalSpacer = new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout->addItem(verticalSpacer);

  retranslate_ui();
  QMetaObject::connectSlotsByName(this);
}

void AboutDiag::retranslate_ui() {
  setWindowTitle(QCoreApplication::translate("AboutDiag", "About"));
  // The emblem label has no text; its picture stays.
  label->setText(QString());
  label_2->setText(QCoreApplication::translate("AboutDiag", "Trivond Authenticator M7"));
  label_3->setText(
    QCoreApplication::translate("AboutDiag", "Made by Korvane. All rights reserved."));
}
