#pragma once

// The whole FBX layer: objects, scene, exporter.
#include "fbx/FbxAnimation.h"
#include "fbx/FbxDeformers.h"
#include "fbx/FbxExporter.h"
#include "fbx/FbxLayerElement.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMatrix.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxProperty.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxTime.h"
#include "fbx/FbxVector.h"
