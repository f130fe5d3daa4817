import './fonts.css';
import './theme.css';
import { mount } from 'svelte';
import AppPage from './components/AppPage.svelte';
import { folderStore } from './lib/stores';

// Folders given on the application's command line.
const initialFolders = typeof window !== 'undefined' ? window.pairwickHost?.initialFolders : undefined;
if (Array.isArray(initialFolders) && initialFolders.length > 0) {
  folderStore.addFolders(initialFolders.filter((f): f is string => typeof f === 'string'));
}

const target = document.getElementById('app');
if (!target) throw new Error('#app element missing');

export default mount(AppPage, { target });
