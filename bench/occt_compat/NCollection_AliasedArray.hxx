// Stand-in for an OpenCASCADE header that Debian's libocct-foundation-dev
// 7.6 names but does not ship: the base class of the node arrays of
// Poly_Triangulation, declared with the members those arrays use. The
// benchmark reads triangulations only through the library's own exported
// calls (MapNodeArray, MapTriangleArray), never through these inline members.
#ifndef _NCollection_AliasedArray_HeaderFile
#define _NCollection_AliasedArray_HeaderFile

#include <Standard_Integer.hxx>
#include <Standard_TypeDef.hxx>

#include <utility>

template <int MyAlignSize = 16>
class NCollection_AliasedArray {
 public:
  explicit NCollection_AliasedArray(Standard_Integer theStride) : myStride(theStride) {}
  NCollection_AliasedArray(Standard_Integer theStride, Standard_Integer theLength)
      : myStride(theStride), mySize(theLength) {}
  template <typename Type_t>
  NCollection_AliasedArray(const Type_t &theBegin, Standard_Integer theLength)
      : myData((Standard_Byte *)&theBegin), myStride((Standard_Integer)sizeof(Type_t)),
        mySize(theLength) {}
  NCollection_AliasedArray(NCollection_AliasedArray &&theOther)
      : myData(theOther.myData), myStride(theOther.myStride), mySize(theOther.mySize),
        myDeletable(theOther.myDeletable) {
    theOther.myData = nullptr;
    theOther.mySize = 0;
    theOther.myDeletable = false;
  }
  NCollection_AliasedArray &Move(NCollection_AliasedArray &theOther) {
    std::swap(myData, theOther.myData);
    std::swap(myStride, theOther.myStride);
    std::swap(mySize, theOther.mySize);
    std::swap(myDeletable, theOther.myDeletable);
    return *this;
  }
  Standard_Integer Length() const { return mySize; }
  Standard_Boolean IsEmpty() const { return mySize == 0; }
  Standard_Integer Lower() const { return 0; }
  Standard_Integer Upper() const { return mySize - 1; }
  Standard_Boolean IsDeletable() const { return myDeletable; }
  Standard_Boolean IsAllocated() const { return myDeletable; }
  Standard_Integer Size() const { return mySize; }
  Standard_Integer Stride() const { return myStride; }
  template <typename Type_t>
  const Type_t &Value(Standard_Integer theIndex) const {
    return *reinterpret_cast<const Type_t *>(myData + myStride * size_t(theIndex));
  }
  template <typename Type_t>
  Type_t &ChangeValue(Standard_Integer theIndex) {
    return *reinterpret_cast<Type_t *>(myData + myStride * size_t(theIndex));
  }

 protected:
  Standard_Byte *myData = nullptr;
  Standard_Integer myStride = 0;
  Standard_Integer mySize = 0;
  Standard_Boolean myDeletable = false;
};

#endif
