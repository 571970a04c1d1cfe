// The picture chooser of the feedback window: a row of five slots. Slots before the count show a
// chosen picture as a rounded thumbnail with a delete button, the slot at the count is the add
// button, the ones after it are gone. Pictures are chosen with the desktop's file chooser
// (desktop_helpers.h), which the user answers while the windows go on; a double-click on a picture
// opens it with its default program. A picture that does not decode stays attached and shows no
// thumbnail. Layout "Settings/image_file_choose_box.xml". UI thread only.
#pragma once

#include <string>
#include <vector>

#include "loader_xwin/desktop_helpers.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xLinearLayout.h"

class xButton;

// One slot. Its children "AddBtn" and "DeleteBtn" come from the element (the chooser's layout).
class CImageFileChooseListItem : public xFrameLayout, public xKernel::xSlotHandler {
 public:
  enum State { kEmpty = 0, kPicture = 1 };
  enum Action { kActionAdd = 0, kActionDelete = 1, kActionOpen = 2 };
  // The thumbnail's side in logical units, and its corners' radius.
  static constexpr int kThumbnailSide = 68;
  static constexpr int kThumbnailRadius = 4;

  CImageFileChooseListItem();
  ~CImageFileChooseListItem() override;

  // State 0 shows the add button, state 1 the delete button; each change redraws.
  void setState(State state);
  State state() const { return m_state; }
  // Loads the picture at scale 1 and keeps a square thumbnail for the view's scale; a file that
  // does not decode leaves no thumbnail (the path stays).
  void setPath(const std::string& path);
  const std::string& path() const { return m_path; }
  const xImage& thumbnail() const { return m_thumbnail; }
  void setIndex(int index) { m_index = index; }
  int index() const { return m_index; }
  xButton* addButton() const { return m_pAddBtn; }
  xButton* deleteButton() const { return m_pDeleteBtn; }

  // (action, null, index, null): 0 add, 1 delete, 2 open.
  xSignal m_signalAction;

  // ---- xView ----
  void loadChildren(pugi::xml_node element) override;
  // Emits the open action, then behaves as the base view.
  bool onMouseDoubleClick(xMouseEvent& event) override;
  bool onScaleChanged(float newScale, float oldScale) override;
  // In state 1 the thumbnail fills the slot, over the base background and under the children.
  bool paintBackground(xPainter& painter) override;

 private:
  void loadThumbnail(float scale);
  int onAddClicked(xSignal* signal, int, void*, int, void*);
  int onDeleteClicked(xSignal* signal, int, void*, int, void*);

  xButton* m_pAddBtn = nullptr;
  xButton* m_pDeleteBtn = nullptr;
  std::string m_path;
  State m_state = kEmpty;
  xImage m_thumbnail;
  int m_index = 0;
};

class CImageFileChooseBox : public xLinearLayout, public xKernel::xSlotHandler {
 public:
  static constexpr const char* kLayout = "Settings/image_file_choose_box.xml";
  static constexpr const char* kDialogTitle = "`?Open File";
  static constexpr const char* kDialogFilter = "`?Image (*.png;*.jpg;*.bmp)";
  static constexpr int kItemCount = 5;

  CImageFileChooseBox();
  ~CImageFileChooseBox() override;

  // Finds the five slots, numbers and connects them and sets the maximum to their count.
  void init();
  // The chosen pictures, in order.
  const std::vector<std::string>& paths() const { return m_paths; }
  const std::vector<CImageFileChooseListItem*>& items() const { return m_items; }
  // -1 before init: no limit.
  int maxCount() const { return m_maxCount; }
  bool isChooserOpen() const { return m_chooser.isOpen(); }

  // (0, null, 0, null) when the add button found no chooser program to run.
  xSignal m_signalChooserMissing;

  // The three actions of a slot, as its signal asks for them.
  // One free slot: the single-file chooser, else the multiple one; once it answers, paths already
  // attached (same bytes) are dropped, the rest appended until the maximum. Nothing while a chooser
  // is open; m_signalChooserMissing when none can run.
  void addPictures();
  // Removes the first path equal to the slot's.
  void deletePicture(int index);
  // Hands the slot's picture to its default program.
  void openPicture(int index);

  // ---- xView ----
  // The layout's children first, then the element's own.
  void loadChildren(pugi::xml_node element) override;

 private:
  int onItemAction(xSignal* signal, int action, void*, int index, void*);
  void addChosen(std::vector<std::string> chosen);
  void refresh();

  CDesktopChooser m_chooser;
  std::vector<CImageFileChooseListItem*> m_items;
  std::vector<std::string> m_paths;
  int m_maxCount = -1;
};

// The chooser and its slot with the default ids "@ImageFileChooseBox:<address>" and
// "@ImageFileChooseListItem:<address>".
xView* createImageFileChooseBox();
xView* createImageFileChooseListItem();
