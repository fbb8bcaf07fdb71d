#include "figconv/library_reader.h"

#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include "figconv/failure.h"

namespace figconv {

namespace {

void addMesh(const aiMesh& mesh, const aiMatrix4x4& transform, Model& model) {
  const auto first = static_cast<std::uint32_t>(model.positions.size());
  model.positions.reserve(model.positions.size() + mesh.mNumVertices);
  const bool placed = !transform.IsIdentity();
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    const aiVector3D p = placed ? transform * mesh.mVertices[i] : mesh.mVertices[i];
    model.positions.push_back({p.x, p.y, p.z});
  }
  model.faceIndices.reserve(model.faceIndices.size() + 3 * std::size_t{mesh.mNumFaces});
  model.faceEnds.reserve(model.faceEnds.size() + mesh.mNumFaces);
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices < 2) continue;
    auto& indices = face.mNumIndices == 2 ? model.lineIndices : model.faceIndices;
    for (unsigned i = 0; i < face.mNumIndices; ++i) {
      if (face.mIndices[i] >= mesh.mNumVertices) throw InputError(0, "a face refers to a vertex that does not exist");
      indices.push_back(first + face.mIndices[i]);
    }
    if (face.mNumIndices == 2)
      model.endLine();
    else
      model.endFace();
  }
}

void addNode(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, Model& model, int depth) {
  // A scene graph deeper than this is a cycle or an attack, not a model.
  if (depth > 1000) throw InputError(0, "the scene's node hierarchy is too deep");
  const aiMatrix4x4 transform = parent * node.mTransformation;
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] >= scene.mNumMeshes) throw InputError(0, "a node refers to a mesh that does not exist");
    addMesh(*scene.mMeshes[node.mMeshes[i]], transform, model);
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i) addNode(scene, *node.mChildren[i], transform, model, depth + 1);
}

Model modelOfScene(const aiScene* scene, const Assimp::Importer& importer) {
  if (scene == nullptr) throw InputError(0, importer.GetErrorString());
  Model model;
  if (scene->mRootNode != nullptr)
    addNode(*scene, *scene->mRootNode, aiMatrix4x4(), model, 0);
  else
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) addMesh(*scene->mMeshes[i], aiMatrix4x4(), model);
  return model;
}

}  // namespace

Model readWithLibrary(const std::string& path) {
  Assimp::Importer importer;
  return modelOfScene(importer.ReadFile(path, 0), importer);
}

Model readWithLibraryFromMemory(std::string_view bytes, const std::string& extension) {
  Assimp::Importer importer;
  return modelOfScene(importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, extension.c_str()), importer);
}

bool libraryReadsExtension(const std::string& extension) {
  Assimp::Importer importer;
  return importer.IsExtensionSupported("." + extension);
}

}  // namespace figconv
