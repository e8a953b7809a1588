// The reference for the start-up benchmark: a Qt Widgets program that creates its application
// and ends, which is the least any setup's start-up can cost.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return 0;
}
